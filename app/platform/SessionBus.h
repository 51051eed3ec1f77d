// Whether the session or the system bus can be reached at all, judged the way libdbus looks for them.
#pragma once

namespace platform {

// From the environment: the bus's address, else the user's bus socket in the runtime folder, else
// an X display to autolaunch one through. Without any of them a call on the bus can only fail, and
// making it still starts Qt's D-Bus thread, whose data is freed only as that thread ends, which at
// the program's exit can come after the leak check of a sanitised build.
bool sessionBusReachable();
// The same from the three values (null when unset).
bool sessionBusReachable(const char* address, const char* runtimeFolder, const char* display);

// The system bus: its address from the environment, else a socket at libdbus's standard path. The
// network's reachability and the sleep watch ask the system bus; the same holds for them.
bool systemBusReachable();
// The same from the address (null when unset) and the socket's path.
bool systemBusReachable(const char* address, const char* socketPath);

}  // namespace platform
