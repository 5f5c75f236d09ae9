// Resource ids shared by the module's resource script and its code. The numbers are fixed by
// the module's design (message blocks name controls by them), so change none of them.
// Plain macros, because the resource compiler reads this file too.
#pragma once

#define IDI_APP 100
#define IDB_LOGO 101
#define IDB_LOGO_LARGE 102

// STARTDLG
#define IDC_DESTEDITTITLE 101
#define IDC_DESTEDIT 102
#define IDC_CHANGEDIR 103
#define IDC_TEXTVIEW 104
#define IDC_EXTRACTLINE 105
#define IDC_PROGRESSBAR 106
#define IDC_PROGRESSBARTITLE 107
#define IDC_LOGO 108

// REPLACEFILEDLG
#define IDC_OWREXISTINGNAME 101
#define IDC_OWREXISTINGICON 102
#define IDC_OWRNEWICON 103
#define IDC_OWREXISTINGSIZE 104
#define IDC_OWRNEWSIZE 105
#define IDC_OWREXISTINGTIME 106
#define IDC_OWRNEWTIME 107
#define IDC_OWRYES 108
#define IDC_OWRNO 109
#define IDC_OWRRENAME 110
#define IDC_OWRALL 111
#define IDC_OWRNOALL 112
#define IDC_OWRCANCEL 113
#define IDC_OWRFILEEXISTS 114
#define IDC_OWRASKREPLACE 115
#define IDC_OWRQUESTION 116

// RENAMEDLG
#define IDC_RENAMEFROM 101
#define IDC_RENAMEOLDNAME 102
#define IDC_RENAMETO 103
#define IDC_RENAMENEWNAME 104

// GETPASSWORD1
#define IDC_PASSWORDENTER 101
#define IDC_PASSWORDEDIT 102
#define IDC_PASSWORDFILENAME 103

// ASKNEXTVOL
#define IDC_NEXTVOLINFO1 101
#define IDC_NEXTVOLNAME 102
#define IDC_NEXTVOLFIND 103
#define IDC_NEXTVOLINFO2 104

// LICENSEDLG
#define IDC_LICENSETEXT 101
#define IDC_LICENSELOGO 102
