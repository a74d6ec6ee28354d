// "Folders That Hold Copies" on the result list: the analysis of
// list_text/folder_copies.h run on the list's groups, and "Tag Copies In
// This Folder" (the window ui/windows/folder_copies_window.* shows them).
//
// The list holds only grouped files. What a folder holds besides them is
// counted on the disk (disk/folder_file_count.h), within the size limits
// of the list's settings; a folder that cannot be read (gone since the
// scan, or a list restored from a Contents file made elsewhere) is counted
// by its listed files only, and the result says so.
#pragma once

#include <string>

#include "list_text/folder_copies.h"
#include "ui/list/list_commands.h"

// The pairs of folders of the list's live files (rows not marked "D").
FolderCopies list_folder_copies(const ResultList& list);
// The same with the files below a folder counted by `count` (the tests'
// word, or none).
FolderCopies list_folder_copies(const ResultList& list, const FolderFileCount& count);

// The first file row (live or not) whose file lies below `folder`, or -1.
int first_row_below(const ResultList& list, const std::string& folder);

// Tags every live file below `folder` that has a copy outside it that
// stays untagged and is still on disk as the scan saw it (the disk of
// `ctx`, when it has one): see plan_folder_tags. The list's totals are
// shown. The caller holds the busy word. Returns what it did.
FolderTagSummary tag_copies_in_folder(ListContext& ctx, const std::string& folder);
