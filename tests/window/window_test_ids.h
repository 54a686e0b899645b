// Resource ids of the window layer's tests.
#pragma once

#define IDD_TEST 10
#define IDC_TEST_EDIT 100
#define IDC_TEST_BUTTON 101
#define IDC_TEST_OTHER 102
#define IDM_TEST 20
#define CM_TEST_MENU 201
