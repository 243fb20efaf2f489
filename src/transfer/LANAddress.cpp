/*
 * Finds this computer's private IPv4 addresses and orders them by how likely they are to reach the
 * local network. current reads the system's interface list, keeping AF_INET entries with their up
 * and loopback flags, and hands them to choose. choose drops down, loopback and non-IPv4 entries,
 * keeps the private addresses, and stable-sorts them by interfaceRank. Addresses on equally ranked
 * interfaces therefore keep the system's order.
 */
#include "transfer/LANAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>

namespace tessarin::LANAddresses {

namespace {

// A decimal integer with an optional sign and nothing else; nothing when it does not fit.
std::optional<qint64> readInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10) return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

} // namespace

bool isPrivateIPv4(const QString& ip) {
    QList<qint64> numbers;
    for (QStringView piece : QStringView(ip).split(u'.', Qt::SkipEmptyParts)) {
        if (auto n = readInteger(piece)) numbers.append(*n);
    }
    if (numbers.size() != 4) return false;
    const qint64 a = numbers[0], b = numbers[1];
    return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
           (a == 169 && b == 254);
}

int interfaceRank(const QString& name) {
    auto starts = [&name](const char* prefix) { return name.startsWith(QLatin1String(prefix)); };
    // A lower rank comes first: en0 is 0, wired and Wi-Fi interfaces 1, bridges 2, anything else
    // 3, and virtual or tunnel interfaces 4. The "br-" test runs before "br", so "br-1a2b" ranks 4
    // while "br0" ranks 2.
    if (name == QLatin1String("en0")) return 0;
    // Virtual networks that live inside this computer or reach through a tunnel.
    if (starts("utun") || starts("tun") || starts("tap") || starts("wg") || starts("docker") ||
        starts("br-") || starts("virbr") || starts("veth") || starts("vmnet") ||
        starts("vboxnet") || starts("lxc") || starts("lxd") || starts("cni") || starts("podman") ||
        starts("zt") || starts("tailscale"))
        return 4;
    // macOS en*, Linux eth*, en* (enp3s0, eno1, ens33) and wl* (wlan0, wlp2s0).
    if (starts("en") || starts("eth") || starts("wl")) return 1;
    if (starts("bridge") || starts("br")) return 2;
    return 3;
}

QList<LANAddress> choose(const QList<InterfaceAddress>& system) {
    QList<LANAddress> found;
    for (const InterfaceAddress& entry : system) {
        if (!entry.isUp || entry.isLoopback || !entry.isIPv4) continue;
        if (isPrivateIPv4(entry.ip)) found.append({entry.interface, entry.ip});
    }
    std::stable_sort(found.begin(), found.end(), [](const LANAddress& a, const LANAddress& b) {
        return interfaceRank(a.interface) < interfaceRank(b.interface);
    });
    return found;
}

QList<LANAddress> current() {
    ifaddrs* list = nullptr;
    // When the interface list cannot be read, no addresses are offered.
    if (::getifaddrs(&list) != 0) return {};
    QList<InterfaceAddress> system;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        // Entries whose address does not convert to text are skipped. The rest are marked IPv4,
        // since only AF_INET entries reach this point.
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        system.append({QString::fromLocal8Bit(entry->ifa_name), QString::fromLatin1(text), true,
                       (entry->ifa_flags & IFF_UP) != 0, (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return choose(system);
}

} // namespace tessarin::LANAddresses
