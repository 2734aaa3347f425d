// Placeholder so the main window links while this file is being written.
#include "Unit1.h"

void TForm1::ListView2DblClick() {}
bool TForm1::SaveToTxt(const QString &, const QString &) { return false; }
void TForm1::tiaozhuan(int) {}
