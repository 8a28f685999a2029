#include "WordpressPictures.h"

#include "ProfileFile.h"

namespace quelmark {

QString ReadWordpressPictures(const BackupLayout &layout)
{
    return ReadProfileString(layout.stateFile(), layout.userName, wordpressPicturesKey).trimmed();
}

Status StoreWordpressPictures(const BackupLayout &layout, const QString &address)
{
    if (address.isEmpty())
        return RemoveProfileKey(layout.stateFile(), layout.userName, wordpressPicturesKey);
    return WriteProfileString(layout.stateFile(), layout.userName, wordpressPicturesKey, address);
}

}  // namespace quelmark
