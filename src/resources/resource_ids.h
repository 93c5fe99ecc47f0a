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
#define IDC_LINK_HEALTH 4120 /* the link's health (timed paddle), below the other texts */

/* About box */
#define IDC_ABOUT_TITLE 4052
#define IDC_ABOUT_VERSION 4044
#define IDC_ABOUT_OS 4049
#define IDC_ABOUT_ICON 4050

/* Setup dialog (1002): keyer numbers and their labels */
#define IDC_SETUP_RATIO 4013
#define IDC_SETUP_COMP 4014
#define IDC_SETUP_FIRST_EXT 4017
#define IDC_SETUP_SAMPLE 4018
#define IDC_SETUP_WEIGHT 4021
#define IDC_SETUP_LEAD_IN 4022
#define IDC_SETUP_TAIL 4023
#define IDC_SETUP_FARNS 4024
#define IDC_SETUP_RATIO_LABEL 4028
#define IDC_SETUP_WEIGHT_LABEL 4029
#define IDC_SETUP_COMP_LABEL 4030
#define IDC_SETUP_LEAD_IN_LABEL 4031
#define IDC_SETUP_FIRST_EXT_LABEL 4032
#define IDC_SETUP_TAIL_LABEL 4033
#define IDC_SETUP_SAMPLE_LABEL 4034
#define IDC_SETUP_FARNS_LABEL 4035
/* Setup dialog: lists */
#define IDC_SETUP_CW_MODE 4025
#define IDC_SETUP_PADDLE_HANG 4026
#define IDC_SETUP_SIDETONE 4053
#define IDC_SETUP_COM_PORT 4068
#define IDC_SETUP_ROLE 4088
/* Setup dialog: mode register, sidetone and start-up boxes */
#define IDC_SETUP_OPEN_AT_STARTUP 4064
#define IDC_SETUP_SWAP 4038
#define IDC_SETUP_AUTOSPACE 4039
#define IDC_SETUP_CT_SPACING 4040
#define IDC_SETUP_PADDLE_DOG 4041
#define IDC_SETUP_PADDLE_ECHO 4042
#define IDC_SETUP_SERIAL_ECHO 4043
#define IDC_SETUP_LETTER_PADDLE 4085
#define IDC_SETUP_PADDLE_ONLY 4051
#define IDC_SETUP_FREQUENCY_LABEL 4098
/* Setup dialog: speed pot */
#define IDC_SETUP_MAX_WPM 4045
#define IDC_SETUP_MIN_WPM 4046
#define IDC_SETUP_POT_LOCK 4047
#define IDC_SETUP_MAX_WPM_LABEL 4049
#define IDC_SETUP_MIN_WPM_LABEL 4050
/* Setup dialog: remote and local keyer pins */
#define IDC_SETUP_REMOTE_PORT1 4094
#define IDC_SETUP_REMOTE_PORT2 4095
#define IDC_SETUP_REMOTE_PTT 4093
#define IDC_SETUP_REMOTE_TONE 4097
#define IDC_SETUP_KEYER_ON 4073
#define IDC_SETUP_LOCAL_PORT1 4091
#define IDC_SETUP_LOCAL_PORT2 4092
#define IDC_SETUP_LOCAL_PTT 4063
#define IDC_SETUP_LOCAL_TONE 4096
/* Setup dialog: network */
#define IDC_SETUP_NET_OFF 4055
#define IDC_SETUP_NET_CLIENT 4056
#define IDC_SETUP_NET_SERVER 4057
#define IDC_SETUP_ADDRESS_LABEL 4061
#define IDC_SETUP_ADDRESS 4059
#define IDC_SETUP_PORT 4060
#define IDC_SETUP_PORT_LABEL 4062
#define IDC_SETUP_ADDRESS_OVERRIDE 4083
/* Setup dialog: buttons (Cancel is the system's IDCANCEL, 2) */
#define IDC_SETUP_CANCEL 2
#define IDC_SETUP_DONE 4067

/* The socket notification message of the peer link (WM_USER + 1) */
#define WM_PEER_SOCKET 1025
/* The notification message of the link's datagram socket (WM_USER + 2) */
#define WM_PEER_DATAGRAM 1026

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
