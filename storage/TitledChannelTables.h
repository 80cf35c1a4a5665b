// Table layouts that several channel stores share: the folder table with its root row, the
// titled channel table (title, counts, creation date, folder) and the look-up of a channel by its
// title. Each works on the table names of the store it is given.
#pragma once

#include "storage/ChannelDB.h"

#include <functional>

// Creates the folder table, its index and the root folder (id 1); true when the root row was
// written.
bool CreateFolderTableWithRoot(const ChannelDB& store, CSQLiteDatabase& db);
// Creates the titled channel table and its index; true when the index was made.
bool CreateTitledChannelTable(const ChannelDB& store, CSQLiteDatabase& db);
// Insert and update of a titled channel row; an empty title changes nothing and gives false.
bool InsertTitledChannel(ChannelDB& store, Channel& channel);
bool UpdateTitledChannel(ChannelDB& store, Channel& channel);
// One new channel object per row in title order, each handle appended; the parent id is not read.
bool LoadTitledChannels(ChannelDB& store, HandleList& handles,
                        const std::function<std::unique_ptr<Channel>()>& make);
// True when a channel of that title is stored; its id is then copied into the object.
bool FindChannelByTitle(ChannelDB& store, Channel& channel);
