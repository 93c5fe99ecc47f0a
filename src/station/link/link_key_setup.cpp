#include "station/link/link_key_setup.h"

#include "peer/link_key.h"
#include "peer/peer_auth.h"
#include "station/station_state.h"

LinkKeySetup link_key_setup(const std::string& path) {
    link_wipe(&peer_link.key, sizeof peer_link.key);
    station.link_key_blocks_link = false;
    station.link_key_problem.clear();
    LinkKey key{};
    std::string why;
    switch (link_key_load(path.c_str(), &key, &why)) {
    case LinkKeyLoad::absent: return LinkKeySetup::none;
    case LinkKeyLoad::unusable:
        station.link_key_blocks_link = true;
        station.link_key_problem = "link key file " + path + ": " + why;
        return LinkKeySetup::blocked;
    case LinkKeyLoad::loaded: break;
    }
    if (!link_crypto_ready()) {
        station.link_key_blocks_link = true;
        station.link_key_problem =
            "link key file " + path + ": cannot authenticate the link here: " + link_crypto_missing();
        link_wipe(&key, sizeof key);
        return LinkKeySetup::blocked;
    }
    peer_link.key = key;
    link_wipe(&key, sizeof key);
    // Between connections, nothing is taken or sent until a handshake starts.
    peer_auth_end();
    return LinkKeySetup::keyed;
}
