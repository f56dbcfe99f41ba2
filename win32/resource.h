// The program's resource ids, shared by vellotan.rc and the code that loads them.
#pragma once

#define IDI_VELLOTAN 1 // the program's icon, in the sizes Windows asks for
#define IDR_SKIN 2     // the skin carried inside the program, as RCDATA
