// The tbprobe command: WDL and DTZ probes of a position written as one line, for checking tables against other probers.
#include "tablebase/report.h"

#include "platform/console.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"

void PrintTablebaseProbe(Position& pos) {
  // More pieces than any table: nothing to probe (the capture search would only end in a miss).
  if (static_cast<int>(PopCount(Occupied(pos))) > tb_max_pieces) {
    WriteFormatted("wdl 0 dtz 0 success 0\n");
    return;
  }
  int wdl_success = 1;
  int wdl = TBProbeWDL(pos, -2, 2, wdl_success);
  int success = 1;
  int dtz = TBProbeDTZ(pos, success);
  if (wdl_success == 0) wdl = 0;
  if (success == 0) dtz = 0;
  WriteFormatted("wdl %d dtz %d success %d\n", wdl, dtz, success);
}
