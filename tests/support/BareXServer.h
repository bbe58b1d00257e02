#pragma once

namespace test
{
// Makes a bare X server (Xvfb) safe for opening real windows.
void prepareBareXServer();
}
