#!/usr/bin/env python3
"""Reads the benchmarks' JSON files and prints one table: case, our median, the reference's
median, the ratio and the target. Library cases compare CPU time (one thread, no other process
involved); cases that talk to the demo site or start a process compare wall time."""
import json
import re
import statistics
import sys


class Sum(tuple):
    """Cases whose medians add up (a floor made of parts measured apart)."""


class Faster(tuple):
    """Cases of which the faster median is taken; the reference column names it."""


# (label, ours, reference, clock, target, milliseconds added to the reference); ours or the
# reference may be a Sum, the reference a Faster.
KINDS = [("ASCII", "ascii"), ("Chinese", "chinese"), ("four-byte codes", "fourbyte"),
         ("invalid bytes", "invalid"), ("random bytes", "random")]
CASES = [
    ("search pattern, result page of 2,000 rows", "scan_search/ours", "scan_search/bare", "cpu_time", 1.25, 0),
    ("category pattern, listing page of 2,000 rows", "scan_category/ours", "scan_category/bare", "cpu_time", 1.25, 0),
    ("ranking pattern, listing page of 2,000 rows", "scan_ranking/ours", "scan_ranking/bare", "cpu_time", 1.25, 0),
    ("chapter pattern, book page + catalogue of 20,000", "scan_chapters_20000/ours", "scan_chapters_20000/bare", "cpu_time", 1.25, 0),
    ("jiequ, 5 MB, markers near the end", "jiequ_5MB/ours", "jiequ_5MB/bare", "cpu_time", 1.1, 0),
] + [
    (f"GBK decoding, 5 MB of {label} vs the faster of iconv and ICU", f"gbk_5MB_{kind}/ours",
     Faster((f"gbk_5MB_{kind}/iconv", f"gbk_5MB_{kind}/icu")), "cpu_time", 1.0, 0)
    for label, kind in KINDS
] + [
    ("chapter list's decoding, book page + catalogue of 20,000 vs one decoding", "chapter_list_decode_20000/ours", "chapter_list_decode_20000/bare", "cpu_time", 1.1, 0),
    # The floor: the two GETs from a site of fixed bytes, decoding, the bare scan for the rows, and
    # the two repaints of the busy state the command enters and leaves (the one it asks for at
    # once, the one after), measured with the rows shown and no GET.
    ("chapter list of a 20,000-chapter book vs its floor", "chapter_list_20000/ours",
     Sum(("chapter_list_20000/bare", "chapter_list_20000/repaints")), "real_time", 1.3, 0),
    # The same for a listing, whose busy state pauses 100 ms before emptying the lists.
    ("listing page of 2,000 rows vs its floor (with the 100 ms pause)", "listing_2000/ours",
     Sum(("listing_2000/bare", "listing_2000/repaints")), "real_time", 1.2, 0),
    # No target: the rest of a long page is laid in after its first screen is painted (the row
    # below is the one the user waits for); this row shows what that whole-page layout costs.
    ("chapter of 200 KB (tiaozhuan), whole page in the view", "chapter_200KB/ours", "chapter_200KB/bare", "real_time", None, 0),
    ("chapter of 200 KB: first painted screen vs chapter of 10 KB", "chapter_first_paint_200KB", "chapter_first_paint_10KB", "real_time", 2.0, 0),
    # The Right key in the reader to the next chapter (10 KB) painted, the chapter remembered among
    # 1,000 books, against the bare GET, decoding and first paint of such a chapter.
    ("Right key to the next chapter painted, 1,000 books in yuedu.ini", "chapter_move_1000_books/ours", "chapter_move/bare", "real_time", 1.2, 0),
    ("the same, the disk's syncs sleeping 200 ms", "chapter_move_1000_books_slow_disk/ours", "chapter_move/bare", "real_time", 1.3, 0),
    # Process start to the main window shown, against a Qt Widgets program that shows one empty
    # window, on the same display in the same run.
    ("start-up to the main window shown vs one empty Qt window", "startup_empty/ours", "startup_empty/minimal", "real_time", 1.5, 0),
    # No target: the same against a window with one line of Chinese text, which pays the font
    # set-up and the first glyphs as the reader does.
    ("the same vs one Qt window with a line of Chinese text", "startup_empty/ours", "startup_empty/minimal_text", "real_time", None, 0),
    ("start-up, 1,000 favourites vs none", "startup_1000_favourites/ours", "startup_empty/ours", "real_time", 1.3, 0),
    ("scaling, chapter pattern 200,000 vs 20,000", "scan_chapters_200000/ours", "scan_chapters_20000/ours", "cpu_time", 11.0, 0),
    # The library: a stored 10 KB chapter, the Right key to its first paint, against the view's own
    # first paint of the same page file; a stored list of 20,000 chapters against reading its rows
    # from the database and filling the list (and that plus the busy state's two repaints, the
    # floor as for the list from the site); the download (pause 0) against the bare GETs.
    ("stored 10 KB chapter, Right key to first paint vs the view's first paint", "stored_chapter_move/ours", "stored_chapter_move/bare", "real_time", 1.1, 0),
    ("stored chapter list of 20,000 vs its rows read and listed", "stored_chapter_list_20000/ours", "stored_chapter_list_20000/bare", "real_time", 1.2, 0),
    ("reference + the busy state's two repaints", ("stored_chapter_list_20000/bare", "stored_chapter_list_20000/repaints"), "stored_chapter_list_20000/bare", "real_time", None, 0),
    ("library download of 5,000 chapters of 20 KB, pause 0, vs bare GETs", "library_download_5000/ours", "library_download_5000/bare", "real_time", 1.3, 0),
    ("start-up, library of 100 books and 200,000 chapters vs none", "startup_library/ours", "startup_empty/ours", "real_time", 1.1, 0),
]
# Cases with a time limit of their own rather than a ratio: (label, ours, reference, clock, limit in
# ms); the reference is the bare work shown beside it.
LIMITS = [
    ("find bar: every match of a 4 MB page found and highlighted", "find_4MB/ours", "find_4MB/bare", "real_time", 200.0),
    ("chapter picker: 20,000 rows filtered, one key", "picker_filter_20000/ours", "picker_filter_20000/bare", "real_time", 20.0),
]
MEMORY = ("memory, 20,000-chapter list loaded", "memory_chapter_list_20000", "bytes_per_row", 400.0)
# Counters with a bound: (label, case, counter, shown unit, bound, the counter must be at least it).
COUNTERS = [
    ("library download rate, pause 0", "library_download_5000/ours", "chapters_per_second", "chapters/s", 200.0, True),
    ("resident growth while 5,000 chapters of 20 KB download", "library_download_memory_5000", "resident_growth_mb", "MB", 20.0, False),
]

UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(paths):
    samples = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            # "case/ours/iterations:10/real_time" and the like: keep "case/ours".
            name = re.sub(r"/(real_time|manual_time|iterations:\d+|min_time:[\d.]+|repeats:\d+)", "", b["run_name"])
            entry = samples.setdefault(name, {"cpu_time": [], "real_time": [], "counters": {}})
            scale = UNIT[b.get("time_unit", "ns")]
            entry["cpu_time"].append(b["cpu_time"] * scale)
            entry["real_time"].append(b["real_time"] * scale)
            for key, value in b.items():
                if isinstance(value, (int, float)) and key not in ("cpu_time", "real_time", "iterations",
                                                                   "repetitions", "repetition_index",
                                                                   "threads", "family_index",
                                                                   "per_family_instance_index"):
                    entry["counters"].setdefault(key, []).append(value)
    return samples


def main():
    samples = load(sys.argv[1:])
    rows = []
    for label, ours, ref, clock, target, added in CASES:
        shown_target = "-" if target is None else f"<= {target:g}"
        parts = ours if isinstance(ours, tuple) else (ours,)
        refs = ref if isinstance(ref, tuple) else (ref,)
        if any(p not in samples for p in parts + refs):
            rows.append((label, "-", "-", "-", shown_target, "not run"))
            continue
        o = sum(statistics.median(samples[p][clock]) for p in parts)
        medians = {p: statistics.median(samples[p][clock]) for p in refs}
        named = ""
        if isinstance(ref, Faster):
            fastest = min(medians, key=medians.get)
            r = medians[fastest] + added
            named = " (" + {"icu": "ICU"}.get(fastest.rsplit("/", 1)[1], fastest.rsplit("/", 1)[1]) + ")"
        else:
            r = sum(medians.values()) + added
        ratio = o / r
        verdict = "cost shown" if target is None else "met" if ratio <= target else "NOT met"
        rows.append((label, f"{o:.2f} ms", f"{r:.2f} ms{named}", f"{ratio:.2f}", shown_target, verdict))
    for label, ours, ref, clock, limit in LIMITS:
        if ours not in samples or ref not in samples:
            rows.append((label, "-", "-", "-", f"<= {limit:g} ms", "not run"))
            continue
        o = statistics.median(samples[ours][clock])
        r = statistics.median(samples[ref][clock])
        rows.append((label, f"{o:.2f} ms", f"{r:.2f} ms", f"{o / r:.2f}", f"<= {limit:g} ms",
                     "met" if o <= limit else "NOT met"))
    label, name, counter, target = MEMORY
    values = samples.get(name, {}).get("counters", {}).get(counter)
    if values:
        per_row = statistics.median(values)
        rows.append((label, f"{per_row:.0f} B/row", "-", "-", f"<= {target:.0f} B/row",
                     "met" if per_row <= target else "NOT met"))
    else:
        rows.append((label, "-", "-", "-", f"<= {target:.0f} B/row", "not run"))

    for label, name, counter, unit, bound, at_least in COUNTERS:
        values = samples.get(name, {}).get("counters", {}).get(counter)
        shown_bound = (">= " if at_least else "<= ") + f"{bound:g} {unit}"
        if not values:
            rows.append((label, "-", "-", "-", shown_bound, "not run"))
            continue
        value = statistics.median(values)
        met = value >= bound if at_least else value <= bound
        rows.append((label, f"{value:.1f} {unit}", "-", "-", shown_bound, "met" if met else "NOT met"))

    header = ("case", "ours (median)", "reference (median)", "ratio", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = "| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |"
    print(line)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")


if __name__ == "__main__":
    main()
