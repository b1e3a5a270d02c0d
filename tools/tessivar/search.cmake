# tessivar search and tessivar find open data sources from text through the
# data library's C++ API; the engine itself is reached only through the registry.
target_link_libraries(tessivar PRIVATE tessivar_data)
