// WebKit's own sandbox for its web process: bubblewrap (with xdg-dbus-proxy for the buses it
// proxies) in new namespaces, with a seccomp filter. It can run where both programs are installed
// where WebKit looks for them and the kernel lets this user make the namespaces; WebKit itself
// declines it inside Docker and Snap, and there the web process runs as before.
#pragma once

namespace qv::webkit {

inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";
inline constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Whether bubblewrap can make its sandbox here: both programs are there and a trial sandbox
// (the namespaces WebKit asks for) starts and ends. Asked once per process; about 10 ms.
bool sandbox_available();

}  // namespace qv::webkit
