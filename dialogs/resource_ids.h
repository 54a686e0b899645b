// Resource ids of the coordinator: the main menu and the panel's dialog and controls.
#pragma once

// Menu 1111, the frame's menu bar.
#define IDM_MAIN 1111
#define CM_DUPE_FILE_LIST 101
#define CM_DUPE_SUBJECT_LIST 102
#define CM_PREFERENCES 103
#define CM_LAUNCH_HARVEX 104

// Dialog 1, the coordinator panel.
#define IDD_COORD 1
#define IDC_TRACE_LOG 101
#define IDC_SUBJECT_ADDS 102
#define IDC_SUBJECT_TESTS 103
#define IDC_FILE_ADDS 104
#define IDC_FILE_TESTS 105
#define IDC_TRACE_ON 111
#define IDC_TRACE_OFF 112
