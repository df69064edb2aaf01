// The import pass: every TIC in the import directory, read, shown and acted on.
#pragma once

// The version text shown in the banner title.
extern const char* const kVersionText;

// Expects the settings loaded and the import directory current.
void process_tics();
