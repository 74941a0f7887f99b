// server init: the line's administrator prepares the records server.
#include "runrecords.h"
#include "servercommand.h"
#include "subcommand.h"

namespace {

int runServer(CommandContext &context)
{
    return runRecordCommand(serverCommand, context, {});
}

const char kServerDetails[] =
    "  init URL            run once by the line's administrator, with an administrator's login\n"
    "                      (postgresql://ADMIN:PASSWORD@HOST:PORT/DBNAME; again after a newer\n"
    "                      program is installed): makes the records' tables, the roles\n"
    "                      band_station (adds runs and reports itself, reads only its own),\n"
    "                      band_viewer (reads everything) and band_admin (owns the tables), and\n"
    "                      their rights; prints the commands that give a station its login.\n"
    "Running it again changes nothing, or brings the server up to this program's schema.\n"
    "Exit code 6 when the server refused or could not be reached.\n";

} // namespace

extern const Subcommand serverCommandEntry = {
    "server", "server init URL", "prepare the line's records server (administrator)", kServerDetails, runServer,
};
