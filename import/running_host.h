// What a running BBS is told of the imports, in its own shared files, as its own uploads tell it:
// ALLOW.DAT, STATUS.DAT, the sysop's short messages (SMW.DAT, USER.LST), and the nodes whose
// uploads must not be raced (INSTANCE.DAT).
#pragma once

#include <string>
#include <vector>

#include "import/journal.h"
#include "import/pass_state.h"
#include "import/transaction.h"

// After a chunk's imports are placed and listed (apply_chunk's outcomes): the names of those
// completed go into ALLOW.DAT and the names they replaced out of it, STATUS.DAT counts them (its
// filechange once a run), and an area with send_ssm sends the sysop one short message each. Only
// files the BBS already has are changed (SMW.DAT excepted), each under its lock, in place. An
// import a journal completion finds done already (a run stopped before it told the BBS) is told
// again where that changes nothing twice: ALLOW.DAT and the logon bit are idempotent and a message
// still waiting is not sent again; STATUS.DAT counts only imports carried out by this run, so a
// stop between the listing and the count leaves those uncounted, never counted twice.
// Nothing in a dry run. Trouble is shown and logged as a warning: the imports stand.
void tell_host_of_imports(PassState& pass, const Journal& chunk,
                          const std::vector<ImportOutcome>& outcomes);

// The nodes INSTANCE.DAT shows uploading or in the directory editor, as "2, 5" ("" when none).
std::string nodes_changing_listings_text(const std::string& data_directory);
