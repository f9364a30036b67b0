# Flags shared by every target of the project.
add_library(telvane_common INTERFACE)
target_compile_features(telvane_common INTERFACE cxx_std_20)
target_compile_options(telvane_common INTERFACE
    -Wall -Wextra -Wold-style-cast -Woverloaded-virtual
    $<$<BOOL:${TELVANE_WERROR}>:-Werror>)
target_compile_definitions(telvane_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
