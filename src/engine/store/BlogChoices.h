#pragma once

#include "BackupLayout.h"
#include "Result.h"

#include <QList>
#include <QString>

namespace quelmark {

// What a blog's backup holds besides its pages and index, chosen per blog and kept in the blog's
// config.ini section beside lastURL, so that the window and the command line follow the same
// choice. Each is set by the command line's --<option> / --no-<option>.
enum class Choice {
    Images,      // the pictures of the saved pages, kept in images/
    Catalogue,   // catalogue.html: every article once, newest first, with a search box
    LocalLinks,  // links between saved pages open the saved copy
    Epub,        // the whole blog as one e-book
    Wordpress,   // the whole blog as a WordPress export file, for a move to another platform
};

struct ChoiceInfo {
    Choice choice;
    QString key;     // the key in the blog's config.ini section
    QString option;  // the command line's option, without "--"
    bool byDefault;  // extras that change the saved pages or cost requests are off
    QString help;    // what --option does, for --help
};

// Every choice, in the order --help lists them.
const QList<ChoiceInfo> &AllChoices();

struct BlogChoices {
    bool images = false;
    bool catalogue = true;
    bool localLinks = false;
    bool epub = false;
    bool wordpress = false;

    bool &operator[](Choice choice);
    bool operator[](Choice choice) const;
};

// The blog's choices from config.ini: "1" (or "true", "yes", "on") for yes, "0" (or "false",
// "no", "off") for no, the choice's default when the key is missing or says something else.
BlogChoices ReadBlogChoices(const BackupLayout &layout);

// Remembers one choice ("<key>=1" or "<key>=0").
Status StoreBlogChoice(const BackupLayout &layout, Choice choice, bool on);

}  // namespace quelmark
