# Off-screen rendering: the renderer of the off-screen window draws with OpenGL's fixed-function
# pipeline; the window's Qt side (its OpenGL widget and the desktop's drag and drop, browser/osr_qt)
# is built with the Qt engine.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(LauncherShell PUBLIC OpenGL::GL)
find_package(Qt6 REQUIRED COMPONENTS OpenGL OpenGLWidgets)
qz_module(LauncherShellOsrQt browser/osr_qt)
target_link_libraries(LauncherShellOsrQt PUBLIC LauncherShell BrowserEngineQt Qt6::OpenGL Qt6::OpenGLWidgets)
