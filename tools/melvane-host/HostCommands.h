#pragma once

#include "HostSupport.h"

namespace host
{
int runInfo (const Options& options);
int runRender (const Options& options);
int runState (const Options& options);
int runRestoreCheck (const Options& options);
// In BareHost.cpp: a block's events handed over all at once, of any size
// and number, through the module's own entry points.
int runBurst (const Options& options);
// In ControllerRestore.cpp: a VST3 host that restores the component alone
// and reads the values from the edit controller.
int runControllerRestore (const Options& options);
// In BypassHost.cpp: a bare host that bypasses the module the way each
// format's hosts do, with the VST2 interface's standard opcode numbers.
int runBypass (const Options& options);
// In ParameterText.cpp: parameters' text and values handed over byte for
// byte through the module's own entry points (VST2) or its edit controller
// (VST3).
int runParameterText (const Options& options);
// In EditorSession.cpp: the editor in a desktop window (picture, click,
// repeated opening while rendering).
int runEditorSession (const Options& options);
} // namespace host
