// The id this machine's system keeps of itself: on Windows the MachineGuid under
// HKLM\SOFTWARE\Microsoft\Cryptography (each Wine prefix has one of its own), elsewhere
// /etc/machine-id. A copied home or a cloned machine meets another one, which is what
// the sharing engine's origin id is tied to. One implementation per platform.
#pragma once

#include <string>

// Empty when the system gives none.
std::string MachineId();
