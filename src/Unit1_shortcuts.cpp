// Placeholder so the main window links while this file is being written.
#include "Unit1.h"

void TForm1::FormShow() {}
