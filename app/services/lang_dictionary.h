#pragma once
// The dictionary between memory and its file "lang.lng" (the codec is
// lang_file.h): lines cross as Windows-1252, descriptions as they are.

#include <QByteArray>
#include <QString>
#include <vector>

#include "app/services/lang_file.h"
#include "app/services/translation.h"

namespace quarvel {

class Services;

// The dictionary's 35 lists as the file holds them.
std::vector<langfile::List> DictionaryFileLists(const TranslationLookup& lang);

// Loads a dictionary file's bytes into the lists; name is the file named by
// the error. A file with another header, more than 64 lists, a record past
// its end or a bad compressed piece raises "Cannot open file" naming it,
// and the lists keep their content. Lists the file lacks come back empty;
// lists past the 35th are ignored. OnDictionaryLoaded is told.
void LoadDictionary(TranslationLookup& lang, const QByteArray& bytes, const QString& name);

// CarregaLang: the file at path loaded (an unreadable file raises the same
// error).
void CarregaLang(TranslationLookup& lang, const QString& path);

// CarregaLangSeExiste: loads path when the file exists; otherwise shows
// "O arquivo ... não existe!". True when it was loaded.
bool CarregaLangSeExiste(Services& services, const QString& path);

// Writes the lists to path, replacing the file whole or not at all; a
// failure raises and leaves the old file.
void WriteDictionary(const TranslationLookup& lang, const QString& path);

}  // namespace quarvel
