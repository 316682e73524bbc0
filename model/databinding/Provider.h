// Providers: the typed provider base lives with the binding it attaches to.
#pragma once

#include "model/databinding/Binding.h"
#include "model/databinding/ComponentProviderRemoveHelper.h"
#include "model/databinding/GenericProvider.h"
