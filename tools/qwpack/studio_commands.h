#pragma once
// Every command of qwpack, each declared once with its usage, help, options and operands.
#include "tools/qwpack/command_line.h"

extern const CommandSpec kCreateCommand;
extern const CommandSpec kListCommand;
extern const CommandSpec kExtractCommand;
extern const CommandSpec kEncodeCommand;
extern const CommandSpec kDecodeCommand;
extern const CommandSpec kCheckCommand;
extern const CommandSpec kPlanCommand;
extern const CommandSpec kMakeUpdaterCommand;
