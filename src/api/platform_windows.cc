// The Windows headers need this order.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <mstcpip.h>
#include <wincrypt.h>
// clang-format on
#include "api/platform.h"
#include "api/trust_store.h"

namespace api {

namespace platform {

// The poll set holds just the sockets that want something, so fds can be shorter than sockets; the
// skipped ones keep their flags as they were.
int WaitSockets(std::vector<SocketWait>& sockets, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  for (const SocketWait& s : sockets) {
    if (!s.want_read && !s.want_write) continue;
    SHORT events = 0;
    if (s.want_read) events |= POLLRDNORM;
    if (s.want_write) events |= POLLWRNORM;
    fds.push_back(WSAPOLLFD{s.socket, events, 0});
  }
  // WSAPoll refuses an empty set.
  if (fds.empty()) {
    Sleep(static_cast<DWORD>(timeout.count()));
    return 0;
  }
  int ready =
      WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(timeout.count()));
  if (ready == SOCKET_ERROR) return -1;
  // k counts poll entries, not sockets, so this loop must skip exactly what the first one skipped.
  // With wants of read, none and write, the third socket takes its result from fds[1].
  size_t k = 0;
  for (SocketWait& s : sockets) {
    if (!s.want_read && !s.want_write) continue;
    const WSAPOLLFD& fd = fds[k++];
    s.readable = (fd.revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0;
    s.writable = (fd.revents & POLLWRNORM) != 0;
  }
  return ready;
}

void SetKeepAlive(NativeSocket socket, int seconds) {
  tcp_keepalive settings{};
  settings.onoff = 1;
  // Windows takes milliseconds here: 30 seconds become 30000.
  settings.keepalivetime = static_cast<ULONG>(seconds) * 1000;
  settings.keepaliveinterval = static_cast<ULONG>(seconds) * 1000;
  DWORD returned = 0;
  WSAIoctl(socket, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
           nullptr);
}

}  // namespace platform

namespace transport {

SystemRoots LoadSystemRoots() {
  SystemRoots roots;
  // Both texts are set before the store is opened, so a failed open still returns them, with an
  // empty certificate list.
  roots.searched = "the current user's ROOT certificate store";
  roots.remedy =
      "add the CA certificate that issued the service's certificate to the Trusted Root "
      "Certification Authorities (certutil -user -addstore Root CA_FILE)";
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return roots;
  // Each call frees the context passed to it, so the encoded bytes are copied out before the next
  // step. A new early exit from this loop would have to free the current context itself.
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    roots.certs.emplace_back(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
  }
  CertCloseStore(store, 0);
  return roots;
}

}  // namespace transport

}  // namespace api
