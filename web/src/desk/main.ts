import { startPage } from "@/shell/startPage";
import DeskApp from "./DeskApp.vue";

void startPage(DeskApp);
