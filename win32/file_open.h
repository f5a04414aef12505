#pragma once
// File openers named by what the file is opened for. Each returns an empty owner on failure,
// with the platform's last error.
#include "win32/handles.h"

// An existing file, to be read; other programs may read it meanwhile, but not write it.
UniqueFile OpenForReading(const char* path);

// An existing file whose times are set; others may go on reading, writing or deleting it.
UniqueFile OpenForStamping(const char* path);

// An existing file held for reading and writing with no sharing, as a running program may
// hold it: nobody else can open it until the owner goes.
UniqueFile OpenExclusively(const char* path);

// A new file in place of any file of that name (emptied), to be written; not shared.
UniqueFile CreateReplacing(const char* path);
