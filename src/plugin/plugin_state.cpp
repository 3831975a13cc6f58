/*
 * Holds the plug-in's single state object, null until InitializePluginUnit creates it.
 */
#include "plugin/plugin_state.h"

std::unique_ptr<TPlugin> Plugin;
