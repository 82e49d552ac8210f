# JPEG decoding and the conversion of bitmaps into PDF images. The seeds are written at
# build time from JPEG files made with libjpeg's compressor and from bitmaps of every depth.
set(IMAGES_SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds/images)
add_executable(images_make_seeds ${PROJECT_SOURCE_DIR}/pdf/fuzz/MakeImageSeeds.cpp)
target_link_libraries(images_make_seeds PRIVATE spoolfile_builder)
add_custom_command(OUTPUT ${IMAGES_SEEDS}/jpeg-rgb
                   COMMAND images_make_seeds ${IMAGES_SEEDS}
                   DEPENDS images_make_seeds
                   COMMENT "Writing the image fuzz seeds")
add_custom_target(images_seed_files ALL DEPENDS ${IMAGES_SEEDS}/jpeg-rgb)
orv_fuzz_target(NAME images_fuzz SOURCES ${PROJECT_SOURCE_DIR}/pdf/fuzz/FuzzImages.cpp
                LIBS pdf spoolfile SEEDS ${IMAGES_SEEDS})
add_dependencies(images_fuzz_seeds images_seed_files)
