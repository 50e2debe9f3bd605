#pragma once
// <windows.h> for the platform files, without the min and max macros it
// would otherwise define over std::min and std::max (MSVC). Nothing on other
// systems.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
