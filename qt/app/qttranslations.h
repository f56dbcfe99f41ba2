// Qt's own texts (the buttons and labels of file dialogs and message boxes) in Simplified
// Chinese, as the rest of the program speaks.
#pragma once

#include <QTranslator>

#include <memory>

namespace app {

// Loads Qt's Simplified Chinese catalogue from Qt's translations folder, installs it in the
// running application and makes Chinese (China) the default locale. Gives the translator,
// which must stay alive as long as the texts are used, or nothing when the catalogue is not
// installed (the dialogs then speak English).
std::unique_ptr<QTranslator> installQtTranslations();

} // namespace app
