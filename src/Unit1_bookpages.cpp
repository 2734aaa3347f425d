// Placeholder so the main window links while this file is being written.
#include "Unit1.h"

void TForm1::ListView1DblClick() {}
void TForm1::N31Click() {}
void TForm1::N37Click() {}
