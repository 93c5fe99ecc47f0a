/* Dialog, control and icon ids, shared by lonvar.rc and the code.
   Plain #defines only: the resource compiler reads this file too. */
#ifndef LONVAR_RESOURCE_IDS_H
#define LONVAR_RESOURCE_IDS_H

/* Dialogs and the icon */
#define IDD_MAIN 1001
#define IDD_SETUP 1002
#define IDD_MESSAGE_EDITOR 1003
#define IDD_ABOUT 1004
#define IDI_LONVAR 8001

/* Main window: text panes and speed */
#define IDC_ECHO_LINE 4001
#define IDC_TYPING_PANE 4003
#define IDC_WPM_EDIT 4012
#define IDC_SPEED_ARROWS 4054

/* Main window: message buttons (M5 and M6 are not in numeric order) */
#define IDC_M1 4002
#define IDC_M2 4004
#define IDC_M3 4005
#define IDC_M4 4006
#define IDC_M5 4008
#define IDC_M6 4007

/* Main window: operator commands */
#define IDC_CLEAR 4029
#define IDC_TUNE 4009
#define IDC_PAUSE 4010
#define IDC_OPEN_CLOSE 4011
#define IDC_SETUP 4019
#define IDC_EXIT 4080

/* Main window: group boxes */
#define IDC_GROUP_MSGS 4017
#define IDC_GROUP_CONTROL 4018
#define IDC_GROUP_WPM 4014

/* Main window: status texts */
#define IDC_BREAKIN_STATUS 4071
#define IDC_BUSY_STATUS 4072
#define IDC_NETWORK_STATUS 4076
#define IDC_LOCAL_KEYER_STATUS 4078
#define IDC_REMOTE_VERSION 4079
#define IDC_HEARTBEAT 4081
#define IDC_REMOTE_PADDLE 4090

/* About box */
#define IDC_ABOUT_TITLE 4052
#define IDC_ABOUT_VERSION 4044
#define IDC_ABOUT_OS 4049
#define IDC_ABOUT_ICON 4050

/* The socket notification message of the peer link (WM_USER + 1) */
#define WM_PEER_SOCKET 1025

/* Message editor (dialog 1003) */
#define IDC_EDITOR_TEXT 4027
#define IDC_EDITOR_GROUP_INSERT 4029
#define IDC_EDITOR_SET_PTT 4033
#define IDC_EDITOR_CLEAR_PTT 4032
#define IDC_EDITOR_MERGE 4031
#define IDC_EDITOR_CANCEL_WPM 4030
#define IDC_EDITOR_GROUP_ARGUMENT 4044
#define IDC_EDITOR_ARGUMENT 4037
#define IDC_EDITOR_SET_WPM 4036
#define IDC_EDITOR_SET_KEY 4035
#define IDC_EDITOR_SET_WAIT 4034
#define IDC_EDITOR_LABEL 4048
#define IDC_EDITOR_RESTORE 4028
#define IDC_EDITOR_SAVE 4084
#define IDC_EDITOR_CANCEL 4050


#endif
