#pragma once

namespace test
{
// Makes a bare X server (Xvfb) safe for opening real windows.
void prepareBareXServer();

// Sends the window a message no one acts on. Events the X library has already queued (a round
// trip queues them without the connection becoming readable) wait for the next traffic before
// the framework reads them; this is that traffic.
void wakeWindowEvents (void* nativeWindow);

// Starts counting the reconfigurations of the window and of every window inside it, as the
// server reports them to a connection of our own.
void watchWindowTree (void* nativeWindow);

// The reconfigurations reported since the last call.
int takeReconfigurations();
}
