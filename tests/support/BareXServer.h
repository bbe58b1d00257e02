#pragma once

namespace test
{
// Makes a bare X server (Xvfb) safe for opening real windows.
void prepareBareXServer();

// Sends the window a message no one acts on. Events the X library has already queued (a round
// trip queues them without the connection becoming readable) wait for the next traffic before
// the framework reads them; this is that traffic.
void wakeWindowEvents (void* nativeWindow);
}
