// The local network address the transfer page is offered on, and the interface addresses it
// is chosen from.
#pragma once

#include <QList>
#include <QString>

namespace tessarin {

// An IPv4 address of this computer that devices on the local network may reach.
struct LANAddress {
    QString interface; // the system's interface name, e.g. wlp2s0
    QString ip;        // dotted decimal
    friend bool operator==(const LANAddress&, const LANAddress&) = default;
};

namespace LANAddresses {

// One entry of the system's interface address list, as far as the choice needs it.
struct InterfaceAddress {
    QString interface;
    QString ip; // numeric form; IPv6 addresses too
    bool isIPv4 = true;
    bool isUp = true;
    bool isLoopback = false;
};

// The private IPv4 addresses of active interfaces, best first; empty when there is none or
// the interface list cannot be read.
QList<LANAddress> current();

// The filtering and ranking of current(), over a given interface list in the system's order.
QList<LANAddress> choose(const QList<InterfaceAddress>& system);

// Lower is preferred: wired and wireless network cards first, tunnels and host-internal
// bridges (VPNs, containers, virtual machines), which phones cannot reach, last.
int interfaceRank(const QString& interface);

// 10/8, 127/8, 172.16/12, 192.168/16 and 169.254/16, judged by the first two numbers.
bool isPrivateIPv4(const QString& ip);

} // namespace LANAddresses

} // namespace tessarin
