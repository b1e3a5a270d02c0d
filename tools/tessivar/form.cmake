# tessivar form: the design-time host, on the control container.
target_link_libraries(tessivar PRIVATE tessivar_forms_container)
