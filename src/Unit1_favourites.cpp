// Placeholder so the main window links while this file is being written.
#include "Unit1.h"

void TForm1::N32Click() {}
void TForm1::N33Click() {}
void TForm1::N34Click() {}
