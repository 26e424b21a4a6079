#include "idcard/photo_file.h"

namespace reader {

PhotoFile::PhotoFile() {
    m_before = platform::StampOf(Name());
    if (m_before.kind == platform::EntryKind::File || !m_before.Exists()) return;
    // A folder with something in it stays, and is harmless: the SDK cannot
    // write a photo there, and nothing that is no file is ever loaded.
    if (!platform::RemoveEntry(Name())) m_wayIsClear = m_before.kind == platform::EntryKind::Folder;
    m_before = platform::StampOf(Name());
}

PhotoFile::~PhotoFile() {
    const platform::FileStamp now = platform::StampOf(Name());
    if (now.Exists() && now.kind != platform::EntryKind::Folder) platform::RemoveEntry(Name());
}

bool PhotoFile::Written() const {
    const platform::FileStamp now = platform::StampOf(Name());
    return now.kind == platform::EntryKind::File && (m_before.kind != platform::EntryKind::File || !(now == m_before));
}

}  // namespace reader
