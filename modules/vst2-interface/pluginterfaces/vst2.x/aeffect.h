// See aeffectx.h: one declaration of the VST2 interface for both names.
#pragma once
#include "aeffectx.h"
