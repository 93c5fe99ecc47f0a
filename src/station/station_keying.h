// Whether this station has anything keyed: what the link's beats and silence watch tell.
#pragma once

// Its keyer is asked to key, or a message plays.
bool station_keying();
