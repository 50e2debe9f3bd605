// Boost.JSON compiled once into the hub's core (header-only use of the
// library: no Boost binary to link, on Linux and in the Windows build alike).
#include <boost/json/src.hpp>
