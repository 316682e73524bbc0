#pragma once

#include "HostSupport.h"

namespace host
{
int runInfo (const Options& options);
int runRender (const Options& options);
int runState (const Options& options);
int runEditor (const Options& options);
int runRestoreCheck (const Options& options);
} // namespace host
