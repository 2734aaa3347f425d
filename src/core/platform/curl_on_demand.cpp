// libcurl, loaded when it is first called instead of when the program starts. Linked at start,
// libcurl and the thirty libraries it pulls in (TLS, Kerberos, LDAP, SSH...) cost some 7 ms of
// every start-up before the first window can be made; the program needs none of them until its
// first GET. The program is not linked with libcurl: the functions it calls are defined here, and
// each forwards to libcurl's own, found in the library opened at the first call.
//
// A libcurl function the program starts to call goes into the list below (the link fails until it
// is there).
#define CURL_DISABLE_TYPECHECK // the functions themselves are defined here, not checked calls
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

// The library's name with the ABI the headers describe (unchanged since 2006).
constexpr const char *libraryName = "libcurl.so.4";

[[noreturn]] void cannotLoad(const char *what)
{
    const char *reason = dlerror();
    std::fprintf(stderr, "tolvane: %s: %s\n", what, reason ? reason : "not found");
    std::abort();
}

void *library()
{
    // Opened once, by whichever thread comes first, and never closed.
    static void *const handle = [] {
        void *h = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
        if (!h)
            cannotLoad("cannot load libcurl");
        return h;
    }();
    return handle;
}

template<typename Function> Function real(const char *name)
{
    void *symbol = dlsym(library(), name);
    if (!symbol)
        cannotLoad(name);
    return reinterpret_cast<Function>(symbol);
}

} // namespace

// Each forwards to libcurl's function of its name, whose address is looked up at its first call.
extern "C" CURLcode curl_global_init(long flags)
{
    static const auto function = real<decltype(&curl_global_init)>("curl_global_init");
    return function(flags);
}

extern "C" CURL *curl_easy_init(void)
{
    static const auto function = real<decltype(&curl_easy_init)>("curl_easy_init");
    return function();
}

extern "C" void curl_easy_cleanup(CURL *handle)
{
    static const auto function = real<decltype(&curl_easy_cleanup)>("curl_easy_cleanup");
    return function(handle);
}

extern "C" CURLcode curl_easy_perform(CURL *handle)
{
    static const auto function = real<decltype(&curl_easy_perform)>("curl_easy_perform");
    return function(handle);
}

extern "C" const char *curl_easy_strerror(CURLcode code)
{
    static const auto function = real<decltype(&curl_easy_strerror)>("curl_easy_strerror");
    return function(code);
}

extern "C" curl_slist *curl_slist_append(curl_slist *list, const char *text)
{
    static const auto function = real<decltype(&curl_slist_append)>("curl_slist_append");
    return function(list, text);
}

extern "C" void curl_slist_free_all(curl_slist *list)
{
    static const auto function = real<decltype(&curl_slist_free_all)>("curl_slist_free_all");
    return function(list);
}

extern "C" CURLM *curl_multi_init(void)
{
    static const auto function = real<decltype(&curl_multi_init)>("curl_multi_init");
    return function();
}

extern "C" CURLMcode curl_multi_cleanup(CURLM *multi)
{
    static const auto function = real<decltype(&curl_multi_cleanup)>("curl_multi_cleanup");
    return function(multi);
}

extern "C" CURLMcode curl_multi_add_handle(CURLM *multi, CURL *handle)
{
    static const auto function = real<decltype(&curl_multi_add_handle)>("curl_multi_add_handle");
    return function(multi, handle);
}

extern "C" CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *handle)
{
    static const auto function = real<decltype(&curl_multi_remove_handle)>("curl_multi_remove_handle");
    return function(multi, handle);
}

extern "C" CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    static const auto function = real<decltype(&curl_multi_perform)>("curl_multi_perform");
    return function(multi, running);
}

extern "C" CURLMsg *curl_multi_info_read(CURLM *multi, int *queued)
{
    static const auto function = real<decltype(&curl_multi_info_read)>("curl_multi_info_read");
    return function(multi, queued);
}

extern "C" CURLMcode curl_multi_poll(CURLM *multi, curl_waitfd *extra, unsigned int extraCount, int timeoutMs,
                                     int *ready)
{
    static const auto function = real<decltype(&curl_multi_poll)>("curl_multi_poll");
    return function(multi, extra, extraCount, timeoutMs, ready);
}

// libcurl's own signatures end their named parameters with an enumeration.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The two functions with an argument of varying type: its type follows from the option's number,
// as libcurl reads it.
extern "C" CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...)
{
    using Setopt = CURLcode (*)(CURL *, CURLoption, ...);
    static const auto function = real<Setopt>("curl_easy_setopt");
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    // NOLINTBEGIN(bugprone-branch-clone): the branches differ in the type of the argument read
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = function(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = function(handle, option, va_arg(arguments, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = function(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = function(handle, option, va_arg(arguments, curl_off_t));
    else
        result = function(handle, option, va_arg(arguments, void *));
    // NOLINTEND(bugprone-branch-clone)
    va_end(arguments);
    return result;
}

// Every piece of information is written through a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...)
{
    using Getinfo = CURLcode (*)(CURL *, CURLINFO, ...);
    static const auto function = real<Getinfo>("curl_easy_getinfo");
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = function(handle, info, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}
