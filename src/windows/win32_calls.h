// Every system call of the program's serial and socket layers (the keyer's COM port, its
// two loops and their events, the link's sockets), made through this one table. It holds
// the real calls; a test puts its own in their place to make a call fail as the system
// may (a cancelled read, a port whose adapter was pulled, a short write, a connection
// reset) and restores the table after.
//
// What a call left in the thread's last error is read with GetLastError and
// WSAGetLastError as usual: an entry that fails sets it, as the system does.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <process.h>

struct Win32Calls {
    // The COM port and its transfers
    decltype(&::CreateFileA) CreateFileA;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    decltype(&::GetOverlappedResult) GetOverlappedResult;
    decltype(&::CancelIo) CancelIo;
    decltype(&::GetCommState) GetCommState;
    decltype(&::SetCommState) SetCommState;
    decltype(&::SetCommTimeouts) SetCommTimeouts;
    decltype(&::PurgeComm) PurgeComm;
    decltype(&::ClearCommError) ClearCommError;
    // Events, waits, threads and clocks
    decltype(&::CreateEventA) CreateEventA;
    decltype(&::SetEvent) SetEvent;
    decltype(&::ResetEvent) ResetEvent;
    decltype(&::WaitForSingleObject) WaitForSingleObject;
    decltype(&::WaitForMultipleObjects) WaitForMultipleObjects;
    decltype(&::MsgWaitForMultipleObjects) MsgWaitForMultipleObjects;
    decltype(&::Sleep) Sleep;
    decltype(&::SwitchToThread) SwitchToThread;
    decltype(&::_beginthreadex) _beginthreadex;
    decltype(&::CreateThread) CreateThread;
    decltype(&::GetTickCount) GetTickCount;
    decltype(&::QueryPerformanceCounter) QueryPerformanceCounter;
    decltype(&::QueryPerformanceFrequency) QueryPerformanceFrequency;
    // Windows Sockets
    decltype(&::WSAStartup) WSAStartup;
    decltype(&::WSACleanup) WSACleanup;
    decltype(&::gethostname) gethostname;
    decltype(&::gethostbyname) gethostbyname;
    decltype(&::gethostbyaddr) gethostbyaddr;
    decltype(&::socket) socket;
    decltype(&::setsockopt) setsockopt;
    decltype(&::WSAIoctl) WSAIoctl;
    decltype(&::bind) bind;
    decltype(&::listen) listen;
    decltype(&::connect) connect;
    decltype(&::WSAAsyncSelect) WSAAsyncSelect;
    decltype(&::accept) accept;
    decltype(&::getpeername) getpeername;
    decltype(&::send) send;
    decltype(&::recv) recv;
    decltype(&::sendto) sendto;
    decltype(&::recvfrom) recvfrom;
    decltype(&::shutdown) shutdown;
    decltype(&::closesocket) closesocket;
};

// The table the layers call through.
extern Win32Calls win32_calls;

// The real calls, as the table holds them at start.
extern const Win32Calls win32_real_calls;
