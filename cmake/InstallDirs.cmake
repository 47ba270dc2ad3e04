# Where an install puts Vireth under its prefix: the program, the local model server and the user
# tools together in one private folder (the server is started from beside the program), `vireth`
# linked into the programs' folder, the resources in a "resources" folder of the data folder (the
# voice's and the knowledge tables' paths start with "resources/"). The program finds its
# resources by the relative path between the two, so any prefix works.
include(GNUInstallDirs)
set(VIRETH_INSTALL_PROGRAM_DIR lib/vireth)
set(VIRETH_INSTALL_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/vireth/resources)
file(RELATIVE_PATH VIRETH_INSTALL_RESOURCES_FROM_PROGRAM /${VIRETH_INSTALL_PROGRAM_DIR} /${VIRETH_INSTALL_RESOURCE_DIR})
