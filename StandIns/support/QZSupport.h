// Our stand-in for the vendor's support library ("QZSupport.so", loaded at run time from the
// launcher's folder). Its one export turns the account token the page hands over into a text bound
// to this machine: the lower-case hexadecimal SHA-256 of a fixed label, the machine id
// (/etc/machine-id, else /var/lib/dbus/machine-id, else the host name) and the token. The same
// token on the same machine always gives the same text; the token itself is never returned.
#pragma once

extern "C" {

// One text in, one text out. The result stays valid until the calling thread's next call (or
// until the library is unloaded). A null token counts as an empty one; null only when hashing
// failed.
__attribute__((visibility("default"))) const char* reprocessingAuthData(const char* token);

}
