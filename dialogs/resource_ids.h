// Resource ids of the coordinator: the main menu, each dialog with its controls, and the
// strings.
#pragma once

// Menu 1111, the frame's menu bar. The panel (dialog 1) gets the menu's commands, so a
// new command takes an id that none of the panel's controls has: the notices' edit and
// the trace radio buttons send commands of their own (EN_CHANGE at every notice).
#define IDM_MAIN 1111
#define CM_DUPE_FILE_LIST 101
#define CM_DUPE_SUBJECT_LIST 102
#define CM_PREFERENCES 103
#define CM_LAUNCH_HARVEX 104
#define CM_SHARING 105
#define CM_MACHINES 120
#define CM_STATISTICS 121

// Dialog 1, the coordinator panel.
#define IDD_COORD 1
#define IDC_TRACE_LOG 101
#define IDC_SUBJECT_ADDS 102
#define IDC_SUBJECT_TESTS 103
#define IDC_FILE_ADDS 104
#define IDC_FILE_TESTS 105
#define IDC_NOTICES 106
#define IDC_TRACE_FRAME 107
#define IDC_TRACE_ON 111
#define IDC_TRACE_OFF 112

// Dialog 17, the duplicate checker preferences: the subject list's settings on the left,
// the file list's on the right.
#define IDD_PREFERENCES 17
#define IDC_PREF_SUBJECT_ENABLED 105
#define IDC_PREF_SUBJECT_SAVE 106
#define IDC_PREF_SUBJECT_COUNT 107
#define IDC_PREF_SUBJECT_FROM 108
#define IDC_PREF_SUBJECT_LINES 109
#define IDC_PREF_FILE_COUNT 110
#define IDC_PREF_FILE_FROM 111
#define IDC_PREF_FILE_LINES 112
#define IDC_PREF_FILE_ENABLED 114
#define IDC_PREF_FILE_SAVE 115

// Dialog 44, a message with a help topic, and the Help command of the help-aware dialogs.
#define IDD_HELP_ERROR 44
#define IDC_HELP_ERROR_TEXT 4091
#define CM_HELP 497

// Dialog 45, the help's own text for a topic when no help file was found, and the help
// topics whose text the program carries (each a HELPTEXT resource of that number, from
// docs/help/).
#define IDD_HELP_TEXT 45
#define IDC_HELP_TEXT_NOTE 4092
#define IDC_HELP_TEXT_BODY 4093
#define IDH_PREFERENCES 111

// Dialog 11, the list viewer.
#define IDD_DUPE_LIST 11
#define IDC_DUPE_ROWS 101
#define IDC_ENTRY_COUNT 102
#define IDC_MAX_DEPTH 103
#define IDC_AVG_DEPTH 104
#define IDC_DUPE_ADD 105
#define IDC_DUPE_DELETE 106
#define IDC_DUPE_EDIT 107
#define IDC_DUPE_FIND 108
#define IDC_DUPE_FIND_NEXT 109
#define IDC_ROWS_FRAME 110
#define IDC_BUTTONS_DIVIDER 111
#define IDC_DUPE_EXPORT 112
#define IDC_DUPE_IMPORT 113
#define IDC_DUPE_CLEAR 114
#define IDC_AGE_COUNTER 201
#define IDC_LIST_SIZE 202
#define IDC_LIST_THRESH 203

// Dialog 25, the entry editor.
#define IDD_DUPE_EDIT 25
#define IDC_PATTERN 101
#define IDC_FROM_NAME 102
#define IDC_NO_FROM 103
#define IDC_SPECIFY_FROM 104
#define IDC_NO_LINES 105
#define IDC_SPECIFY_LINES 106
#define IDC_LINE_COUNT 107

// Dialog 30, the sharing settings.
#define IDD_SHARING 30
#define IDC_SHARE_ENABLED 101
#define IDC_SHARE_HOST 102
#define IDC_SHARE_PORT 103
#define IDC_SHARE_USER 104
#define IDC_SHARE_PASSWORD 105
#define IDC_SHARE_PASSWORD_HINT 106
#define IDC_SHARE_GROUP 107
#define IDC_SHARE_TRY 108
#define IDC_SHARE_RESULT 109
#define IDC_SHARE_TLS 120
#define IDC_SHARE_TLS_CA_FILE 121
#define IDC_SHARE_TLS_SERVER_NAME 122
#define IDC_SHARE_TLS_CLIENT_CERT 123
#define IDC_SHARE_TLS_CLIENT_PASSWORD 124
#define IDC_SHARE_SENTINELS 130
#define IDC_SHARE_MASTER_NAME 131
#define IDC_SHARE_SENTINEL_USER 132
#define IDC_SHARE_SENTINEL_PASSWORD 133
#define IDC_SHARE_SENTINEL_PASSWORD_HINT 134

// Dialog 31, rows refreshed while open: the machines of the sharing group, the statistics.
#define IDD_LIVE_ROWS 31
#define IDC_LIVE_ROWS 101

// The viewer's messages: string 8000 + n is message (or caption) number n.
#define IDS_MESSAGE_BASE 8000
#define IDS_VIEWER_CAPTION 8001
#define IDS_NO_ROW_SELECTED 8019
#define IDS_NO_FURTHER_MATCH 8020
