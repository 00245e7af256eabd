#pragma once
// Resource numbers of the add-in (shared by KSOutlook.rc and the module's code).
#define IDS_PROJNAME 100
#define IDR_KSOUTLOOK 101
#define IDR_OUTLOOKADDIN 102
