# The e-mail writer behind Simple MAPI, through its loader.
orv_fuzz_target(NAME send_mail_fuzz SOURCES ${PROJECT_SOURCE_DIR}/platform/mapi/fuzz/FuzzSendMail.cpp
                LIBS platform_kernel SEEDS ${PROJECT_SOURCE_DIR}/platform/mapi/fuzz/mail-seeds)
add_dependencies(send_mail_fuzz_seeds mapi32)
if(TARGET send_mail_fuzz)
  add_dependencies(send_mail_fuzz mapi32)
endif()
